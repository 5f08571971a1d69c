#pragma once
// Factories of the control's three private parts; each part's file defines
// its class, its factory and its deleter.
class CommControl;
class CommPortSide;
class CommScreenSide;
class CommTransferSide;

CommPortSide* makePortSide(CommControl* owner);
CommScreenSide* makeScreenSide(CommControl* owner);
CommTransferSide* makeTransferSide(CommControl* owner);
