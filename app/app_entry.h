// The contract between a host program and the app library that it loads from "data" beside
// its executable. The host owns the window, the messenger and the loop; the app fills the view.
#pragma once

#include <functional>

class QWidget;

namespace nevlor {

class BinaryMessenger;

struct AppEngine {
    BinaryMessenger* messenger = nullptr; // the app's end; the host registers its channels on the other
    QWidget* view = nullptr;              // the window's content area; the app puts its root screen here
    std::function<void()> firstFrame;     // the app calls this once, after its first screen is drawn
};

} // namespace nevlor

// Exported by the app library. Runs the app's entry steps without waiting for any asynchronous
// one; returns 0 on success. The host keeps `engine` alive until its loop ends.
extern "C" int nevlorAppStart(nevlor::AppEngine* engine, int argc, char** argv);
