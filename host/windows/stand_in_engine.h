// A small stand-in for the UI engine: a plain Win32 child window that draws a frame, and the
// in-process messenger. It lets the host program run, and be tested, where the real engine is
// not available. Its "app" asks for the system status at start, answers "stripLost", and turns
// notice-bar mode on after its first frame when started with the argument "--strip".
#pragma once

#include "host/windows/engine.h"

#include "channel/messenger.h"

namespace nevlor {

struct StandInSettings {
    bool holdFrames = false; // no frame is drawn until released (tests of the hidden window)
};
StandInSettings& standInSettings();

class StandInEngine : public Engine {
public:
    virtual BinaryMessenger& AppSide() = 0;
    // Draws the frames held back so far, and every later one.
    virtual void ReleaseFrames() = 0;
    virtual int FramesDrawn() const = 0;
    virtual int FontReloads() const = 0;
};

} // namespace nevlor
