/*
 * Runs, per channel, a one-pole smoother over the squared input, feeds its square root to a second
 * one-pole envelope follower, and turns that envelope into a gain that applies only below the
 * threshold. prepare must come before processSample, as it sizes the per-channel state and derives
 * all four coefficients from the sample rate.
 */
#pragma once

// An independent sample-by-sample model of the gate the plug-in promises: an RMS
// detector (0 ms attack, 50 ms release) into a peak envelope (0.99 ms attack,
// 300 ms release) and a downward expander of ratio 10, all in single precision.

#include <cmath>
#include <vector>

class ReferenceGate
{
public:
    explicit ReferenceGate (float thresholdDb = -42.05f) { setThreshold (thresholdDb); }

    void prepare (double sampleRate, int numChannels)
    {
        // With coefficient this gives exp(-2π·1000 / (sampleRate·ms)): at 48 kHz a 50 ms release
        // is exp(-0.00262), about 0.9974.
        k = -6283.185307179586 / sampleRate;
        rmsAttack = coefficient (0.0f);
        rmsRelease = coefficient (50.0f);
        envAttack = coefficient (0.99f);
        envRelease = coefficient (300.0f);
        rmsState.assign (static_cast<size_t> (numChannels), 0.0f);
        envState.assign (static_cast<size_t> (numChannels), 0.0f);
    }

    void setThreshold (float thresholdDb)
    {
        // -42.05 dB gives a linear threshold of about 0.0079; at -200 dB or below the threshold
        // gain is zero.
        thresholdGain = thresholdDb > -200.0f ? std::pow (10.0f, thresholdDb * 0.05f) : 0.0f;
        inverseThreshold = 1.0f / thresholdGain;
    }

    float processSample (int channel, float x)
    {
        auto& rms = rmsState[static_cast<size_t> (channel)];
        const float u = x * x;
        rms = u + (u > rms ? rmsAttack : rmsRelease) * (rms - u);
        const float w = std::abs (std::sqrt (rms));

        auto& env = envState[static_cast<size_t> (channel)];
        env = w + (w > env ? envAttack : envRelease) * (env - w);

        // Below the threshold the gain is (env/threshold)^9, so an envelope at half the threshold
        // gets 0.5^9, about 0.002.
        const float gain = env > thresholdGain ? 1.0f : std::pow (env * inverseThreshold, ratio - 1.0f);
        return gain * x;
    }

    float attackCoefficient() const { return envAttack; }
    float releaseCoefficient() const { return envRelease; }
    float rmsReleaseCoefficient() const { return rmsRelease; }
    float threshold() const { return thresholdGain; }

private:
    float coefficient (float timeMs) const
    {
        // Times under a microsecond give 0, so a zero-time stage follows a rising input within one
        // sample.
        return timeMs < 0.001f ? 0.0f : static_cast<float> (std::exp (k / static_cast<double> (timeMs)));
    }

    double k = -0.142;
    float ratio = 10.0f;
    float thresholdGain = 0.0f, inverseThreshold = 0.0f;
    float rmsAttack = 0.0f, rmsRelease = 0.0f, envAttack = 0.0f, envRelease = 0.0f;
    std::vector<float> rmsState, envState;
};
