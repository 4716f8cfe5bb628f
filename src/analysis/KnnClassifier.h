#pragma once

// Nearest-neighbour lane classifier over feature vectors. Each slot is standardised by the
// training set's statistics and scaled by the square root of its weight; the seven nearest
// examples vote with weight / (distance + 0.15 * typical neighbour distance).

#include "analysis/Features.h"
#include "sound/Instruments.h"

#include <array>
#include <vector>

struct KnnClassifier
{
    struct Item
    {
        Features::Vector normalised {};   // zeros until a fit or addExemplar normalises the item
        Features::Vector raw {};
        Inst cls = other;
        float weight = 1.0f;
    };

    struct Prediction
    {
        std::array<float, kNumInst> prob {};
        Inst best = other;
        Inst second = other;   // never equal to best after a normal classification
        float pBest = 0.0f;
        float pSecond = 0.0f;
        float novelty = 1.0f;   // 0..1: how far the nearest example lies beyond the usual spacing
        float confidence = 0.0f;
    };

    // Appends a training example and leaves the classifier unfitted until the next fit().
    // Vectors with a non-finite value are not stored.
    void add (const Features::Vector& features, Inst cls, float weight);

    // Takes the statistics and the distance scale from the stored examples; no-op when empty.
    void fit();

    // On a fitted classifier: appends an example normalised with the existing statistics, which
    // stay those of the training set. Otherwise the same as add().
    void addExemplar (const Features::Vector& features, Inst cls, float weight);

    // The neutral prediction (other, confidence 0) when unfitted, empty or given a non-finite
    // vector. The int argument is unused.
    Prediction classify (const Features::Vector& features, int = 0) const;

    Features::Vector normalise (const Features::Vector& features) const;

    std::vector<Item> items;
    Features::Vector mean {};
    Features::Vector invStd {};
    float distScale = 1.0f;
    bool fitted = false;
};
