// Keeps the platform table as it was and puts it back when the scope ends:
// a test sets the entries it needs in between.
#pragma once

#include "platform/platform.h"

class platform_saved {
public:
    platform_saved() : saved_(platform) {}
    ~platform_saved() { platform = saved_; }
    // The entries as they were, for a double that calls through to them.
    const tarn_platform &saved() const { return saved_; }
    platform_saved(const platform_saved &) = delete;
    platform_saved &operator=(const platform_saved &) = delete;

private:
    tarn_platform saved_;
};
