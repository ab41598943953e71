// A forked child inherits the library's state as it stood at the fork:
// locks that other threads held, the framework's threads gone, the parent's
// connections to the sound server. None of it can be used there, so in a
// child of a process that had called into the library every call answers
// as before m_Init, taking no lock and calling nothing below the player.
#pragma once

// Called first by every exported function. Notes that the library is in
// use in this process, and answers whether this process is a forked child
// of one in which it was (or of such a child). Takes no lock.
bool InForkedChild();
