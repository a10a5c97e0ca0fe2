// The main job's demonstration: a named instance in the headless host brings its device up in
// the simulated server and sends audio to it (real clock, message loop running).

#include "ProcessorTestSupport.h"

#include "plugin_host/NamedInstanceDemo.h"

#include <sstream>

TEST (NamedInstanceDemo, BringsTheNamedDeviceUpAndSendsToIt)
{
    std::ostringstream report;
    EXPECT_TRUE (runNamedInstanceDemo ("demo", report, 5000)) << report.str();
    EXPECT_NE (report.str().find ("bridge status: running"), std::string::npos) << report.str();

    // The instance is gone, and with it the named device.
    EXPECT_EQ (deviceForUid ("Vantrel_" + juce::String (VANTREL_RETURN ? "Return" : "Send") + "_N_64656d6f"), 0u);
}
