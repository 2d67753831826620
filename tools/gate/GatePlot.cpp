/*
 * Measures a run window by window and draws it as a picture. Timeline::add takes each block's
 * input and output and closes a window every windowLength samples, and finish closes the last
 * partial one. draw then folds the windows into one Column per pixel of the plot area, shades the
 * attenuated share, fills the input peaks, draws the output's top line and level band, adds the
 * threshold and noise-floor lines, axes and legend, and returns the image. writePng saves that
 * image through a temporary file.
 */
#include "GatePlot.h"

#include <cmath>
#include <limits>

namespace gateplot
{
namespace
{
constexpr float floorDb = -100.0f;

const juce::Colour background { 0xffffffff }, grid { 0xffe4e4e4 }, axisText { 0xff3a3a3a }, inputFill { 0x664a7fb5 },
    inputEdge { 0xff4a7fb5 }, outputLine { 0xffd9661f }, thresholdLine { 0xffc0282d }, noiseFloorLine { 0xff2f8f4e };

// Silence and anything quieter than -100 dB both map to floorDb, so a zero gain never reaches
// log10.
float toDb (float gain) { return gain > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (gain)) : floorDb; }

// The windows a column of the plot covers (at least one, so short runs are drawn wide).
juce::Range<size_t> windowsOfColumn (int column, int columns, size_t numWindows)
{
    // Needs numWindows > 0, which draw checks. With fewer windows than columns, several columns
    // share a window: 3 windows over 1296 columns puts column 0 at start 0, end 0, which becomes
    // {0, 1}.
    const auto start = static_cast<size_t> (static_cast<double> (column) * static_cast<double> (numWindows) / columns);
    const auto end = static_cast<size_t> (static_cast<double> (column + 1) * static_cast<double> (numWindows) / columns);
    return { juce::jmin (start, numWindows - 1), juce::jmax (end, start + 1) };
}

// One column of the plot: the loudest input, the range of output levels, and the share
// of its windows with sound in which the gate attenuated.
struct Column
{
    float inputDb, outputLowDb, outputHighDb;
    float attenuatedShare;
};

Column summarise (const Timeline& t, juce::Range<size_t> range)
{
    // outLow starts at the largest float so that the first window's peak replaces it; the range
    // always holds at least one window, so it never stays there.
    float in = 0.0f, outLow = std::numeric_limits<float>::max(), outHigh = 0.0f;
    int withSound = 0, attenuated = 0;
    for (auto w = range.getStart(); w < juce::jmin (range.getEnd(), t.windows.size()); ++w)
    {
        in = juce::jmax (in, t.inputPeaks[w]);
        outLow = juce::jmin (outLow, t.outputPeaks[w]);
        outHigh = juce::jmax (outHigh, t.outputPeaks[w]);
        // Silent windows are left out of the share's denominator, so a column made only of digital
        // silence gets a share of 0 and no shade.
        withSound += t.windows[w] != Timeline::Window::silent;
        attenuated += t.windows[w] == Timeline::Window::attenuated;
    }
    return { toDb (in), toDb (outLow), toDb (outHigh),
             withSound > 0 ? static_cast<float> (attenuated) / static_cast<float> (withSound) : 0.0f };
}

// A tick spacing giving between 5 and 12 labelled ticks over the run.
double timeStepFor (double seconds)
{
    // Takes the first step that gives at most 12 ticks: 45 s stops at 5.0 (9 ticks), and 3 hours
    // (10800 s) stops at 900.0. Anything over 12 hours falls through to 7200.
    for (const auto step : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0 })
        if (seconds / step <= 12.0)
            return step;
    return 7200.0;
}

juce::String timeLabel (double seconds, double step, double total)
{
    // Under two minutes labels are plain seconds, with one decimal only for sub-second steps.
    // Otherwise they are m:ss or h:mm:ss: 75 s gives "1:15" and 3725 s gives "1:02:05", with
    // minutes padded to two digits only once hours appear.
    if (total < 120.0)
        return step < 1.0 ? juce::String (seconds, 1) : juce::String (juce::roundToInt (seconds));
    const auto whole = juce::roundToInt (seconds);
    const auto hours = whole / 3600, minutes = (whole / 60) % 60, secs = whole % 60;
    const auto mmss = juce::String (minutes).paddedLeft ('0', hours > 0 ? 2 : 1) + ":" + juce::String (secs).paddedLeft ('0', 2);
    return hours > 0 ? juce::String (hours) + ":" + mmss : mmss;
}

void drawLevelAxis (juce::Graphics& g, juce::Rectangle<int> area)
{
    // Maps 0 dB to the area's top and floorDb to its bottom, so -50 dB lands halfway down.
    const auto yFor = [area] (float db)
    { return static_cast<float> (area.getY()) - db / -floorDb * static_cast<float> (area.getHeight()); };
    g.setFont (juce::FontOptions (14.0f));
    // A grid line is drawn every 10 dB and a label every 20 dB, from 0 down to -100.
    for (int db = 0; db >= static_cast<int> (floorDb); db -= 10)
    {
        const auto y = yFor (static_cast<float> (db));
        g.setColour (grid);
        g.drawHorizontalLine (juce::roundToInt (y), static_cast<float> (area.getX()), static_cast<float> (area.getRight()));
        if (db % 20 == 0)
        {
            g.setColour (axisText);
            g.drawText (juce::String (db), area.getX() - 48, juce::roundToInt (y) - 8, 42, 16, juce::Justification::centredRight);
        }
    }
    // Rotates a quarter turn about (18, centreY) so that the axis name reads upwards along the
    // left margin. The state is saved and restored so that the transform does not reach the
    // drawing that follows.
    g.saveState();
    g.addTransform (
        juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 18.0f, static_cast<float> (area.getCentreY())));
    g.drawText ("level (dBFS)", -60 + 18, area.getCentreY() - 9, 120, 18, juce::Justification::centred);
    g.restoreState();
}

void drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> area, double total)
{
    const auto step = timeStepFor (total);
    g.setFont (juce::FontOptions (14.0f));
    // The small epsilon keeps a final tick at the run's end when total is an exact multiple of
    // step, despite rounding in the repeated additions.
    for (double t = 0.0; t <= total + 1e-9; t += step)
    {
        // The jmax keeps a zero-length run from dividing by zero; such a run draws a single tick
        // at the left edge.
        const auto x = area.getX() + static_cast<int> (t / juce::jmax (total, 1e-9) * area.getWidth());
        g.setColour (grid);
        g.drawVerticalLine (x, static_cast<float> (area.getY()), static_cast<float> (area.getBottom()));
        g.setColour (axisText);
        g.drawText (timeLabel (t, step, total), x - 40, area.getBottom() + 6, 80, 16, juce::Justification::centred);
    }
    g.drawText (total < 120.0 ? "time (s)" : "time (h:mm:ss)", area.getX(), area.getBottom() + 28, area.getWidth(), 18,
                juce::Justification::centred);
}

void drawLegend (juce::Graphics& g, const Labels& labels, double total, int width)
{
    g.setColour (axisText);
    g.setFont (juce::FontOptions (17.0f, juce::Font::bold));
    // Passing step 1.0 and total 120.0 forces the h:mm:ss style whatever the run's length, so a
    // 75.4 s run is titled "(1:15)".
    g.drawText (labels.title + "  (" + timeLabel (total, 1.0, 120.0) + ")", 80, 12, width / 2, 24,
                juce::Justification::centredLeft);

    struct Entry
    {
        juce::Colour colour;
        juce::String text;
    };
    std::vector<Entry> entries { { inputEdge, "input" }, { outputLine, "output" }, { attenuatedShade, "attenuated > 6 dB" } };
    if (labels.noiseFloorDb)
        entries.push_back ({ noiseFloorLine, "noise floor " + juce::String (*labels.noiseFloorDb, 1) + " dBFS" });
    if (labels.thresholdDb)
        entries.push_back ({ thresholdLine, "threshold " + juce::String (*labels.thresholdDb, 1) + " dB" });

    g.setFont (juce::FontOptions (14.0f));
    auto x = width - 24;
    // Entries are laid out from the right edge leftwards, so they are taken in reverse and still
    // read in list order. Each one gets its text width plus 8, then a 14-pixel swatch with gaps.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        const auto textWidth = 8 + static_cast<int> (juce::GlyphArrangement::getStringWidth (g.getCurrentFont(), it->text));
        x -= textWidth;
        g.setColour (axisText);
        g.drawText (it->text, x, 16, textWidth, 16, juce::Justification::centredLeft);
        x -= 20;
        g.setColour (it->colour);
        g.fillRect (x, 19, 14, 10);
        x -= 18;
    }
}
} // namespace

// At 44100 Hz a window is 441 samples (10 ms). The jmax keeps any rate below 100 Hz at one sample.
Timeline::Timeline (double rate) : sampleRate (rate), windowLength (juce::jmax (1, static_cast<int> (rate / 100.0))) {}

void Timeline::add (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Energies are summed and peaks taken over all of the input's channels. The output is read
        // for the same channel indices, so it needs at least as many channels.
        for (int c = 0; c < in.getNumChannels(); ++c)
        {
            const auto x = in.getSample (c, i), y = out.getSample (c, i);
            inEnergy += static_cast<double> (x) * x;
            outEnergy += static_cast<double> (y) * y;
            inPeak = juce::jmax (inPeak, std::abs (x));
            outPeak = juce::jmax (outPeak, std::abs (y));
        }
        ++samplesSeen;
        // filled counts samples in the open window; closeWindow resets it, together with the
        // energies and peaks.
        if (++filled == windowLength)
            closeWindow();
    }
}

void Timeline::finish()
{
    if (filled > 0)
        closeWindow();
}

void Timeline::closeWindow()
{
    // A window is silent only when its input energy is exactly zero. Otherwise it counts as
    // attenuated when the output kept less than about a quarter of the input's energy.
    windows.push_back (inEnergy <= 0.0                  ? Window::silent
                       : outEnergy < inEnergy * 0.25119 ? Window::attenuated // -6 dB in energy
                                                        : Window::passed);
    inputPeaks.push_back (inPeak);
    outputPeaks.push_back (outPeak);
    inEnergy = outEnergy = 0.0;
    inPeak = outPeak = 0.0f;
    filled = 0;
}

double Timeline::attenuatedShare() const
{
    juce::int64 withSound = 0, attenuated = 0;
    for (const auto w : windows)
    {
        withSound += w != Window::silent;
        attenuated += w == Window::attenuated;
    }
    return withSound > 0 ? static_cast<double> (attenuated) / static_cast<double> (withSound) : 0.0;
}

// The picture keeps margins of 80 left, 56 top, 24 right and 64 bottom for the labels and legend,
// so the default 1400 by 600 gives a 1296 by 480 plot.
juce::Rectangle<int> plotAreaFor (int width, int height) { return { 80, 56, width - 80 - 24, height - 56 - 64 }; }

juce::Image draw (const Timeline& timeline, const Labels& labels, int width, int height)
{
    juce::Image picture (juce::Image::RGB, width, height, true);
    juce::Graphics g (picture);
    g.fillAll (background);
    const auto area = plotAreaFor (width, height);
    const auto total = timeline.seconds();
    const auto yFor = [area] (float db)
    { return static_cast<float> (area.getY()) - db / -floorDb * static_cast<float> (area.getHeight()); };

    // A column stands for one window or more (an hour fits some 260 in each): its
    // shade is as deep as the share of them the gate attenuated, the input shows its
    // loudest moment, and the output the whole range of its levels.
    std::vector<Column> columns;
    // With no windows there are no columns, and the picture keeps only its axes, lines and legend.
    if (! timeline.windows.empty())
        for (int column = 0; column < area.getWidth(); ++column)
            columns.push_back (summarise (timeline, windowsOfColumn (column, area.getWidth(), timeline.windows.size())));

    juce::Path input;
    // The input outline starts and ends on the plot's bottom edge, so closing the path gives a
    // filled area under the input peaks.
    input.startNewSubPath (static_cast<float> (area.getX()), static_cast<float> (area.getBottom()));
    for (size_t column = 0; column < columns.size(); ++column)
    {
        const auto& c = columns[column];
        const auto x = area.getX() + static_cast<int> (column);
        if (c.attenuatedShare > 0.0f)
        {
            g.setColour (attenuatedShade.withMultipliedAlpha (c.attenuatedShare));
            g.fillRect (x, area.getY(), 1, area.getHeight());
        }
        input.lineTo (static_cast<float> (x), yFor (c.inputDb));
    }
    input.lineTo (static_cast<float> (area.getRight()), static_cast<float> (area.getBottom()));
    input.closeSubPath();

    // The shading is painted before the axes and the input fill after them, so grid lines show
    // through the shade but sit under the input area.
    drawLevelAxis (g, area);
    drawTimeAxis (g, area, total);
    g.setColour (inputFill);
    g.fillPath (input);

    juce::Path outputTop, outputBand;
    for (size_t column = 0; column < columns.size(); ++column)
    {
        const auto& c = columns[column];
        const auto x = static_cast<float> (area.getX() + static_cast<int> (column));
        if (column == 0)
            outputTop.startNewSubPath (x, yFor (c.outputHighDb));
        else
            outputTop.lineTo (x, yFor (c.outputHighDb));
        // Output bands narrower than 1 dB are skipped, leaving just the top line there.
        if (c.outputLowDb < c.outputHighDb - 1.0f)
            outputBand.addRectangle (x, yFor (c.outputHighDb), 1.0f, yFor (c.outputLowDb) - yFor (c.outputHighDb));
    }
    g.setColour (outputLine.withAlpha (0.55f));
    g.fillPath (outputBand);
    g.setColour (outputLine);
    g.strokePath (outputTop, juce::PathStrokeType (1.5f));

    const auto drawLevelLine = [&] (float db, juce::Colour colour, float dash)
    {
        // Levels outside 0 to -100 dB are clamped so that the line stays inside the plot.
        const auto y = yFor (juce::jlimit (floorDb, 0.0f, db));
        const float dashes[] { dash, 5.0f };
        g.setColour (colour);
        g.drawDashedLine ({ static_cast<float> (area.getX()), y, static_cast<float> (area.getRight()), y }, dashes, 2, 2.0f);
    };
    if (labels.noiseFloorDb)
        drawLevelLine (*labels.noiseFloorDb, noiseFloorLine, 3.0f);
    if (labels.thresholdDb)
        drawLevelLine (*labels.thresholdDb, thresholdLine, 8.0f);

    g.setColour (axisText);
    g.drawRect (area);
    drawLegend (g, labels, total, width);
    return picture;
}

bool writePng (const juce::Image& picture, const juce::File& file)
{
    // The output stream sits in its own scope so that it is closed, and its bytes flushed, before
    // the temporary file replaces the target. On failure the target is left as it was.
    juce::TemporaryFile temporary (file);
    {
        auto stream = temporary.getFile().createOutputStream();
        juce::PNGImageFormat png;
        if (stream == nullptr || ! png.writeImageToStream (picture, *stream))
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace gateplot
