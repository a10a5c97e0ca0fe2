// A picture of a direction's run, written next to its WAV file. Every panel runs on one time
// axis, the job's clock (Timeline::seconds) from startSeconds to endSeconds, across the same
// columns: what was sent and what was received, each a waveform overview placed where its frames
// passed on that clock (a dropout shows as a gap), and below them the FIFO's fill and its
// reader's rate trim at every reader cycle. Each event of the run (an underrun, a skip, a gap in
// what was received, a piece of what was sent that never arrived) is marked across all panels
// with its length, however short it is against a pixel column. Drawn off screen with the
// framework's software renderer and fonts from one folder, so the same run gives the same PNG
// bytes.
#pragma once

#include "FifoTrace.h"
#include "FrameTimes.h"
#include "RunEvents.h"
#include "SignalSource.h"
#include "WavFile.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

struct PlotInput
{
    std::string title;
    const SignalSource* sent = nullptr;
    FrameTimes sentTimes; // where the signal's frames were sent
    const WavData* received = nullptr;
    FrameTimes receivedTimes; // where the received frames arrived
    std::vector<FifoCycle> fifo;
    double fillRate = 0; // the rate of the FIFO's frames (its writer's)
    RunEvents events;
    double startSeconds = 0;
    double endSeconds = 0;
};

// Writes the plot as PNG; false, with the reason, when it cannot be written.
bool writeJobPlot(const std::string& path, const PlotInput& input, std::string& error);

// A direction's two output files: the received audio as WAV and the plot as PNG. Appends each
// written path to `written`; prints why a file could not be written and returns false then.
bool writeJobFiles(const std::string& wavPath, const WavData& received, const std::string& plotPath,
                   const PlotInput& plot, std::vector<std::string>& written);

constexpr int kPlotWidth = 1200;
constexpr int kPlotHeight = 640;
constexpr uint32_t kPlotSent = 0xff8f7cf0;
constexpr uint32_t kPlotReceived = 0xff4cc38a;
constexpr uint32_t kPlotFill = 0xff4cc38a;
constexpr uint32_t kPlotTrim = 0xffe8a838;
uint32_t plotEventColour(RunEvent::Kind kind);

// Where the sent and the received waveforms, the fill and trim panel and the events' markers
// are drawn; all share their left edge and width, the time axis.
juce::Rectangle<int> plotLane(bool received);
juce::Rectangle<int> plotPanel();
juce::Rectangle<int> plotMarkers();
