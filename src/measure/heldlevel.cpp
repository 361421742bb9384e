#include "heldlevel.h"

void HeldLevel::take(const Reading &r)
{
    if (r.quantity != Quantity::Level)
        return;
    if (!started_) {
        started_ = true;
        doneMs_ = r.timeMs;
    }
    kind_ = r.flag == ReadingFlag::Valid ? HeldKind::Valid : HeldKind::OutOfRange;
    tenths_ = r.tenths;
    // A reading stamped before the time already passed holds from there.
    heldUntilMs_ = std::max(r.timeMs, doneMs_) + HoldMs;
}
