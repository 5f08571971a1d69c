#!/usr/bin/env bash
# Runs nmbrterm against the built-in demonstration service: a simulated
# Hayes modem on a pseudo-terminal with a data service behind it that logs
# the caller in and sends the requested archive with Zmodem (lrzsz sz).
#
#   scripts/demo.sh            the window opens on the terminal; press
#                              "&Get Latest Data" (or "&Get Satellite Photo")
#   scripts/demo.sh --auto     an unattended retrieval (nmbrterm DEMO,auto);
#                              prints the outcome and nmbrterm's exit status
#   scripts/demo.sh --prepare  only prepares the demonstration folder
#
# Everything lives in build/demo (program folder, settings, state, a home
# folder of its own for what Qt and the desktop keep, and the service's
# archives and configuration); a real installation's settings and the
# user's own are never touched. Needs a build (build/bin).
# STORMEYE_BUILD_DIR names another build folder, STORMEYE_DEMO_DIR another
# demonstration folder (the end-to-end tests prepare theirs in a temporary
# folder): a new or empty one, or one an earlier run made, which is cleared.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
# Folders named relative to the source tree are made absolute: the programs
# started below run in other folders.
absolute() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$top/$1" ;; esac; }
build=$(absolute "${STORMEYE_BUILD_DIR:-build}")
bin=$build/bin
demo=$(absolute "${STORMEYE_DEMO_DIR:-$build/demo}")
home=$demo/home
settings=$demo/settings
mode=window
case "${1:-}" in
  "") ;;
  --auto) mode=auto ;;
  --prepare) mode=prepare ;;
  -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: scripts/demo.sh [--auto|--prepare]" >&2; exit 2 ;;
esac

for tool in nmbrterm simmodem mksysdb modemdb wxload-demo mkaccount; do
  if [ ! -x "$bin/$tool" ]; then
    echo "demo: $bin/$tool is missing; build first (cmake --build build)" >&2
    exit 1
  fi
done

# ---------------------------------------------------------------- the folder
# Only a folder that this script made (it holds the marker) is cleared; an
# empty folder is taken as it is; anything else is left alone.
marker=$demo/.stormeye-demo
if [ -L "$demo" ] || { [ -e "$demo" ] && [ ! -d "$demo" ]; }; then
  echo "demo: $demo is not a folder; name another with STORMEYE_DEMO_DIR" >&2
  exit 1
elif [ -d "$demo" ] && [ ! -f "$marker" ] && [ -n "$(ls -A "$demo")" ]; then
  echo "demo: $demo holds files the demonstration did not make; nothing was removed." >&2
  echo "demo: remove it yourself or name another folder with STORMEYE_DEMO_DIR" >&2
  exit 1
elif [ -f "$marker" ]; then
  find "$demo" -mindepth 1 -maxdepth 1 -exec rm -rf -- {} +
fi
mkdir -p "$demo"
echo "STORMEYE ONLINE demonstration folder, made by scripts/demo.sh; cleared by its next run" > "$marker"
mkdir -p "$home/data" "$home/database" "$home/temp" "$settings" "$demo/state" "$demo/service"
chmod 700 "$demo"
export STORMEYE_HOME=$home STORMEYE_SETTINGS=$settings STORMEYE_STATE=$demo/state

# A home of its own: what Qt (the file dialog's last folder), fonts and the
# desktop keep per user stays in the folder. The display's key is still
# found where it was.
user=$demo/user
mkdir -p "$user"
if [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-}/.Xauthority" ]; then
  export XAUTHORITY=$HOME/.Xauthority
fi
export HOME=$user XDG_CONFIG_HOME=$user/.config XDG_CACHE_HOME=$user/.cache XDG_DATA_HOME=$user/.local/share \
  XDG_STATE_HOME=$user/.local/state

# The starter modem table, the time-zone table, the login template of the
# demonstration service, the system database (sign-on off) and the loader
# stand-in.
"$bin/modemdb" build "$top/data/modems.txt" "$home/data/MODEMS.DAT" > /dev/null
cp "$top/data/timezone.dat" "$home/data/timezone.dat"
cp "$top/tools/demo/dummy.scr" "$home/data/dummy.scr"

# A schedule, so that "Define Autodial Schedule" and "Start Autodialer" work
# at once: half-hour rows with data at the full-advisory times and a
# satellite photo at noon (GMT), in the zone of the table whose offset is
# this machine's (GMT when none is).
offset=$(date +%z)
zone=""
if [ "${offset:3:2}" = 00 ]; then
  zone=$(awk -F, -v h="${offset:0:1}$((10#${offset:1:2}))" \
    '$2 + 0 == h + 0 { gsub(/"/, "", $1); print $1; exit }' "$home/data/timezone.dat")
fi
{
  printf '"%s",#00:30:00#\r\n' "${zone:-GMT}"
  for t in $(seq 0 30 1410); do
    hhmm=$(printf '%02d:%02d' $((t / 60)) $((t % 60)))
    case $hhmm in
      03:00|09:00|15:00|21:00) event='Data: ' ;;
      12:00) event='Sat Photo: ' ;;
      *) event='' ;;
    esac
    printf '"%s","%s"\r\n' "$hhmm" "$event"
  done
} > "$home/data/scheddd.dat"
"$bin/mksysdb" "$home/database/systemdb.mdb"
cp "$bin/wxload-demo" "$home/wxload"

# The account, written by the same code as the account dialogs: the access
# number, the account id and the password, read from standard input.
printf '%s\n%s\n%s\n' 5551234 DEMO demo-password | "$bin/mkaccount" > /dev/null

# The archives the service sends, one for each button of the main window:
# the latest data, a satellite photo and the data of the whole season.
gen=$demo/service/gen
mkdir -p "$gen/data" "$gen/photo" "$gen/season"
printf 'TROPICAL WEATHER OUTLOOK (demonstration data)\r\nA tropical wave near 45W moves west at 15 knots.\r\n' > "$gen/data/OUTLOOK.TXT"
printf 'STORM,LAT,LON,WIND,PRESSURE\r\nDEMO,14.2,-45.1,35,1006\r\nDEMO,14.6,-46.3,40,1004\r\n' > "$gen/data/STORMS.DAT"
printf 'SST,26.5,27.1,27.8,28.4,28.9\r\n' > "$gen/data/SEATEMP.DAT"
(cd "$gen/data" && zip -q -X "$demo/service/NMBR.ZIP" OUTLOOK.TXT STORMS.DAT SEATEMP.DAT)
# A picture in the fax-printing colours: blue water, green land.
convert -size 640x480 'xc:#0000FF' -fill '#008000' -draw 'ellipse 250,230 170,110 0,360' \
  -draw 'ellipse 520,380 90,60 0,360' "$gen/photo/SATPHOTO.GIF"
(cd "$gen/photo" && zip -q -X "$demo/service/NMBR1.ZIP" SATPHOTO.GIF)
printf 'SEASON SUMMARY (demonstration data)\r\nOne tropical storm so far: DEMO, peak winds 40 knots.\r\n' > "$gen/season/SUMMARY.TXT"
printf 'STORM,DATE,LAT,LON,WIND,PRESSURE\r\nDEMO,0812,13.5,-42.0,25,1010\r\nDEMO,0813,13.9,-43.6,30,1008\r\nDEMO,0814,14.2,-45.1,35,1006\r\nDEMO,0815,14.6,-46.3,40,1004\r\n' > "$gen/season/STORMS.DAT"
(cd "$gen/season" && zip -q -X "$demo/service/NMBR2.ZIP" SUMMARY.TXT STORMS.DAT)

# ---------------------------------------------------------------- settings
# COM1 is the simulated modem (STORMEYE_COM1 below); the port, terminal and
# modem sections are written so the window opens straight on the terminal.
modem_number=$("$bin/modemdb" dump "$home/data/MODEMS.DAT" | awk -F'|' '$3 == "Generic 2400 Baud Modem" {print $1; exit}')
cat > "$settings/nmbrterm.INI" <<INI
[Port_PortOne]
Settings=2400,N,8,1
DTREnable=-1
RTSEnable=-1
Handshaking= 0
Comm Port= 1
[Terminal_PortOne]
Emulation= 2
Backspace= 0
Echo(Duplex)= 0
ForeColor= 15
BackColor= 1
ScreenFilter= 0
Rows= 25
Columns= 80
ScrollRows= 409
FontName=Monospace
Fontsize= 10
FontBold=False
FontItalic=False
CursorType= 0
[Modem_PortOne]
ModemNumber=${modem_number:-1}
ModemName=Generic 2400 Baud Modem
HighestBaud=2400
InitString=ATZ^M
Connect=CONNECT
Attention=AT
Hangup=ATH^M
Reset=ATZ^M
Answer=ATA^M
Dial=ATDT
Busy=BUSY
[Programs]
PictureViewer=display
INI
sed -i 's/$/\r/' "$settings/nmbrterm.INI"

# The simulated modem and data service: any number answers, logs the
# account in and sends the archive asked for.
cat > "$demo/service/config.json" <<JSON
{
  "default_number": {"connect": "CONNECT 9600", "delay": 1.0, "service": true},
  "service": {
    "banner": "\r\nSTORMEYE ONLINE demonstration service\r\n",
    "login": [{"prompt": "Account: ", "expect": "DEMO"},
              {"prompt": "Password: ", "expect": "demo-password", "echo": false}],
    "refusal": "\r\nInvalid account or password.\r\n",
    "request_prompt": "File: ",
    "files": {"NMBR.ZIP": "$demo/service/NMBR.ZIP", "NMBR1.ZIP": "$demo/service/NMBR1.ZIP",
              "NMBR2.ZIP": "$demo/service/NMBR2.ZIP"},
    "protocol": "zmodem",
    "start_delay": 0.5,
    "after_transfer": "hangup",
    "goodbye": "\r\nGoodbye\r\n"
  }
}
JSON

if [ "$mode" = prepare ]; then
  echo "demo: prepared $demo"
  exit 0
fi

# ---------------------------------------------------------------- the service
export STORMEYE_MODEMLINES_DIR=$demo/lines
mkdir -p "$STORMEYE_MODEMLINES_DIR"
fifo=$demo/service/control
mkfifo "$fifo"
"$bin/simmodem" --config "$demo/service/config.json" --lifetime 86400 --log "$demo/service/simmodem.log" \
  < "$fifo" > "$demo/service/simmodem.out" &
sim_pid=$!
exec 3> "$fifo"   # the simulator runs until this closes
cleanup() { exec 3>&- 2> /dev/null || true; wait "$sim_pid" 2> /dev/null || true; }
trap cleanup EXIT
device=""
for _ in $(seq 1 100); do
  device=$(sed -n 's/^DEVICE //p' "$demo/service/simmodem.out" | head -1)
  [ -n "$device" ] && break
  sleep 0.1
done
if [ -z "$device" ]; then
  echo "demo: the simulated modem did not start (see $demo/service/simmodem.log)" >&2
  exit 1
fi
export STORMEYE_COM1=$device
export LD_PRELOAD=$build/lib/libstormeye_tiocmshim.so${LD_PRELOAD:+:$LD_PRELOAD}
echo "demo: simulated modem and data service on $device (COM1)"

# ---------------------------------------------------------------- nmbrterm
if [ "$mode" = auto ]; then
  # Unattended, as from cron (without a display nmbrterm runs offscreen by itself).
  set +e
  "$bin/nmbrterm" DEMO,auto
  status=$?
  set -e
  # wxload runs on its own: give it a moment to write what it was handed.
  if [ "$status" -eq 0 ]; then
    for _ in $(seq 1 100); do
      [ -s "$home/wxload.log" ] && break
      sleep 0.1
    done
  fi
  echo
  if [ -f "$home/wxload.log" ]; then
    echo "demo: the archive was received, unpacked and handed on:"
    cat "$home/wxload.log"
  else
    echo "demo: nothing was handed on to wxload"
  fi
  echo "demo: nmbrterm DEMO,auto ended with exit status $status"
  exit "$status"
fi
echo "demo: press \"Get Latest Data\" in the window; close it to end the demonstration"
"$bin/nmbrterm"
