#pragma once

#include "bridge/DeviceBridge.h"

//==============================================================================
/**
    The bridge of the flavour's default device, shared by every unnamed instance of a process
    through juce::SharedResourcePointer<MainDeviceBridge>. It never announces: the driver
    publishes the default device by itself.
*/
class MainDeviceBridge : public DeviceBridge
{
public:
    MainDeviceBridge() : DeviceBridge (juce::String()) {}
    ~MainDeviceBridge() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE (MainDeviceBridge)
};
