#pragma once
/// How the application ends with an exit code of its own choosing (a broken
/// installation found at start-up). The main loop ends at once when it runs.
/// Before it began (the start-up's work runs in nested loops, where a request
/// to end the main loop has no effect), the start-up goes on without a person
/// (a box takes its safe answer, logged) and the main loop is never entered.

/// Ends the application with `code` (GUI thread). The first code asked for holds.
void APP_EndWith(int code);
/// Runs the main loop and returns its code; the code asked for instead when an
/// end was asked for before the loop began.
int APP_RunMainLoop();
