// A picture of a direction's run, written next to its WAV file: what was sent and what was
// received, each as a waveform overview on one time axis from its first sound (a dropout shows
// as a gap, lost audio as a shorter lane), and below them the FIFO's fill and rate trim over the
// job's time, from the live report's rows. Drawn off screen with the framework's software
// renderer and fonts from one folder, so the same run gives the same PNG bytes.
#pragma once

#include "JobReport.h"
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
    const WavData* received = nullptr;
    std::vector<LiveRow> rows;
    RunEvents events; // underruns, skips, gaps and missing pieces, on the job's clock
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

// Where the sent and the received waveforms are drawn; their time axis runs across the lane's
// width from the first sound.
juce::Rectangle<int> plotLane(bool received);
