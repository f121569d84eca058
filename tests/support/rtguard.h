#pragma once

// Counts heap allocations and lock calls made on threads marked real-time. A test marks the sound
// driver's callback thread (RtGuard::MarkThisThread, from inside the callback) and expects zero.
// The counting replaces malloc and the pthread lock functions of the test program, so it is only
// available in builds without a sanitizer (which replaces them itself).
class RtGuard {
public:
    static bool Available();
    static void MarkThisThread(bool realTime);
    static long Allocations();
    static long Locks();
    static void Reset();
};
