/* Mach kernel status codes (only the ones the stand-in returns). */
#ifndef VANTREL_PLATFORM_KERN_RETURN_H
#define VANTREL_PLATFORM_KERN_RETURN_H

typedef int kern_return_t;

#define KERN_SUCCESS 0
#define KERN_INVALID_ARGUMENT 4

#endif
