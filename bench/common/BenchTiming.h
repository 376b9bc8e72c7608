// The best of several timed runs, each after its own untimed preparation.
#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <functional>

inline double bestMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}
