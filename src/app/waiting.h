#pragma once

namespace kestro {

// The busy cursor for as long as the guard lives, on every way out.
class TWaitCursor {
public:
    // Show false (or no widget application) shows nothing.
    explicit TWaitCursor(bool Show = true);
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    bool FShown;
};

// A small window that shows a wait in progress.
class IWaitForm {
public:
    virtual ~IWaitForm() = default;

    // Shows the window; with a TimeoutMs above 0 it shows the progress towards it, updated every
    // IntervalMs.
    virtual void Start(int TimeoutMs, int IntervalMs) = 0;
    // Called every 50 ms while the wait goes on; true once the window has finished (the user may
    // have ended the wait).
    virtual bool Update() = 0;
    // Ends the wait and hides the window.
    virtual void Cancel() = 0;
};

// Waits Milliseconds while the user interface keeps working: sleeps Interval ms at a time and
// handles the pending events in between. ChangeCursor shows the busy cursor meanwhile.
void Sleep(int Milliseconds, int Interval = 50, bool ChangeCursor = false);

}  // namespace kestro
