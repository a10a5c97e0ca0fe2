#pragma once

// The values that differ between the Send and the Return build of the plug-in. Each flavour
// library is compiled with VANTREL_RETURN set to 0 (Send) or 1 (Return); everything that depends
// on the flavour reads it from here rather than testing the macro itself, except where a whole
// code path differs (the device I/O callback, the render path).

#ifndef VANTREL_RETURN
 #error "VANTREL_RETURN must be defined to 0 (Send) or 1 (Return)"
#endif

struct Flavour
{
    static constexpr bool kIsReturn = VANTREL_RETURN != 0;

    // Plug-in name, and the display name of the flavour's default device.
    static constexpr const char* kPluginName = kIsReturn ? "Vantrel Return" : "Vantrel Send";

    // The word after "Vantrel" in the window's title.
    static constexpr const char* kTitleWord = kIsReturn ? "Return" : "Send";

    // Exported Audio Unit factory.
    static constexpr const char* kAUFactoryName = kIsReturn ? "Vantrel_ReturnAUFactory" : "Vantrel_SendAUFactory";

    // UID of the default device, shared by every unnamed instance.
    static constexpr const char* kDefaultDeviceUid = kIsReturn ? "Vantrel_Return_UID" : "Vantrel_Send_UID";

    // A named device's UID is this prefix followed by the hex of the instance name's UTF-8 bytes.
    static constexpr const char* kNamedUidPrefix = kIsReturn ? "Vantrel_Return_N_" : "Vantrel_Send_N_";

    // Model UID the driver gives every device.
    static constexpr const char* kModelUid = kIsReturn ? "Vantrel_Return_Model_UID" : "Vantrel_Send_Model_UID";

    // Bundle identifier by which the bridge finds the driver's plug-in object.
    static constexpr const char* kDriverBundleId = kIsReturn ? "com.harrowind.vantrel.driver.return"
                                                             : "com.harrowind.vantrel.driver.send";

    // The logo arrow drawn in the accent colour: the upper, right-pointing one in Send, the lower,
    // left-pointing one in Return.
    static constexpr bool kAccentOnUpperArrow = ! kIsReturn;

    // Width in pixels of the title area left of the name field.
    static constexpr int kTitleAreaWidth = kIsReturn ? 198 : 184;
};
