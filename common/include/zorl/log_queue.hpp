#pragma once
// For a thread that must never wait on the output (the control thread): from
// the call on, its lines are formatted into the logging queue and written by
// the writer thread, never on the calling thread. Other threads keep writing
// their own lines, so a program's log line still comes out before what it
// prints next.
namespace zorl::log {

void queue_this_thread();

}  // namespace zorl::log
