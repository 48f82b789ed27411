// The notice bar's watchdog count, the same on both hosts.
//
// While the bar is on, the host checks every 500 ms that it is fully visible. A tick that finds it
// lost puts it back on top; the third lost tick in a row also tells the app ("stripLost"), and the
// ninth ends the process with exit code 1, since no access may go on without a visible bar. A tick
// that finds the bar visible starts the count again; a tick while nobody can see the screen (it is
// locked, or another desktop has the input) neither counts nor resets. The host decides what a
// tick sees and carries out the steps on its platform.
#pragma once

namespace nevlor {

class NoticeBarWatchdog {
public:
    static constexpr int periodMs = 500;
    static constexpr int stripLostTick = 3;
    static constexpr int exitTick = 9;

    enum class Seen { visible, lost, unseen };
    struct Steps {
        bool putBack = false; // place the bar on top again
        bool tellApp = false; // invoke "stripLost" on "nevlor/permissions"
        bool exit = false;    // end the process with exit code 1
    };

    Steps tick(Seen seen);
    // A new notice-bar mode starts counting from zero.
    void reset() { _lostTicks = 0; }
    // Consecutive lost ticks so far.
    int lostTicks() const { return _lostTicks; }

private:
    int _lostTicks = 0;
};

} // namespace nevlor
