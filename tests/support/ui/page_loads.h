#pragma once
// Waiting for a page model's list loads in a test: the model counts the loads it ended
// (loadsEnded()) and says whether one is running (loading()).
#include <QTest>

#include "qt/test_waits.h"
namespace tavrino::test {

// True once `model` has ended `count` loads and none is running (at most 20 s).
template <class Model>
bool waitForLoads(const Model& model, int count = 1) {
    return QTest::qWaitFor([&] { return model.loadsEnded() >= count && !model.loading(); }, kWaitMs);
}

}  // namespace tavrino::test
