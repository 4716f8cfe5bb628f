/*
 * Builds the hits the user creates or relabels, the examples they teach, and the result of a
 * cancelled analysis.
 */
#include "analysis/AnalysisTypes.h"

namespace Analysis
{

Hit makeUserHit (int32_t id, double time, Inst lane, float velocity)
{
    Hit h;
    h.id = id;
    h.time = time;
    h.velocity = velocity;
    h.inst = lane;
    h.suggestion = lane;
    h.runnerUp = other;
    h.confidence = 1.0f;
    h.runnerUpProb = 0.0f;
    h.clarity = 1.0f;
    h.strength = 1.0f;
    h.flagged = false;
    h.user = true;
    return h;
}

Learned assignLane (Hit& hit, Inst lane)
{
    hit.inst = lane;
    hit.flagged = false;
    hit.user = true;
    // Copies the hit's features. For hits from makeUserHit these are all zero, and teachClassifier
    // skips them.
    return Learned { hit.features, lane };
}

Result cancelledResult()
{
    Result r;
    r.summary = kCancelledSummary;
    return r;
}

} // namespace Analysis
