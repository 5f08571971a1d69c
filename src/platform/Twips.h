#pragma once
// The legacy windows measure in twips. On this system a pixel is 15 twips.
namespace Twips {
constexpr int PerPixel = 15;
constexpr int ToPixels(int twips) { return twips / PerPixel; }
constexpr int FromPixels(int px) { return px * PerPixel; }
}  // namespace Twips
