// Writes real saved states into a folder, as seeds for the restore fuzz target: what instances
// in several configurations save, older states (one that carries only a first channel, one with
// a name XML cannot hold and a mute out of range), and inputs that once broke restoring.

#include "plugin_host/HeadlessInstance.h"
#include "processor/VantrelProcessor.h"

#include <cstdio>
#include <string>

namespace
{
juce::MemoryBlock wrapped (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock saved (HeadlessInstance& instance)
{
    juce::MemoryBlock state;
    instance.getProcessor().getStateInformation (state);
    return state;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI initialiser;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
        return 1;

    const auto write = [&] (const char* name, const juce::MemoryBlock& state) {
        return folder.getChildFile (name).replaceWithData (state.getData(), state.getSize());
    };

    bool ok = true;
    {
        HeadlessInstance fresh;
        ok &= write ("fresh", saved (fresh));
    }
    {
        HeadlessInstance configured;
        auto& processor = dynamic_cast<VantrelProcessor&> (configured.getProcessor());
        processor.setInstanceName (juce::String::fromUTF8 ("Choir \xe2\x80\x93 \"left\" & <right>"));
        processor.setTrackConfigId ("film51ToSMPTE");
        processor.routeSetting[0].store (5);
        processor.routeSetting[1].store (RoutingSetting::off);
        processor.sourceSetting[2].store (11);
        processor.apvts.getParameter ("mute")->setValueNotifyingHost (1.0f);
        ok &= write ("configured", saved (configured));
    }

    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    ok &= write ("older", wrapped (declaration + "<Vantrel><PARAM id=\"firstChannel\" value=\"4\"/>"
                                                 "<PARAM id=\"mute\" value=\"0\"/></Vantrel>"));
    // An earlier build saved names holding characters XML forbids as references to them.
    ok &= write ("forbidden-name", wrapped (declaration + "<Vantrel name=\"v&#65535;x&#55296;\" trackConfig=\"film51ToSMPTE\" "
                                                          "route=\"5\" source=\"-2,-1\"><PARAM id=\"firstChannel\" "
                                                          "value=\"0.0\"/><PARAM id=\"mute\" value=\"2.0\"/></Vantrel>"));
    ok &= write ("instruction", wrapped ("<V>a<?x?>b</V>"));
    ok &= write ("reference", wrapped ("<V>&#x"));
    ok &= write ("duplicates", wrapped (declaration + "<Vantrel name=\"alpha\" name=\"beta\" route=\"5\" route=\"7\">"
                                        "<PARAM id=\"mute\" value=\"1\" value=\"0\"/></Vantrel>"));
    return ok ? 0 : 1;
}
