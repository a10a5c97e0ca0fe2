#pragma once

// The flavour's identity: the only thing that differs between the Send and the Return
// driver, which are built from this one source set with VANTREL_RETURN set to 0 or 1.
// Kept as literals so that CFSTR can make immortal strings of them.

#ifndef VANTREL_RETURN
#error "VANTREL_RETURN must be defined (0: Send driver, 1: Return driver)"
#endif

#if VANTREL_RETURN
#define VANTREL_DRIVER_DEFAULT_DEVICE_UID "Vantrel_Return_UID"
#define VANTREL_DRIVER_DEFAULT_DEVICE_NAME "Vantrel Return"
#define VANTREL_DRIVER_MODEL_UID "Vantrel_Return_Model_UID"
#else
#define VANTREL_DRIVER_DEFAULT_DEVICE_UID "Vantrel_Send_UID"
#define VANTREL_DRIVER_DEFAULT_DEVICE_NAME "Vantrel Send"
#define VANTREL_DRIVER_MODEL_UID "Vantrel_Send_Model_UID"
#endif

#define VANTREL_DRIVER_MANUFACTURER "Harrowind"
#define VANTREL_DRIVER_QUEUE_LABEL "com.harrowind.vantrel.driver"
