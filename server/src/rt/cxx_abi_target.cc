// What the C++ ABI asks of a program without a C++ runtime. The loader has
// no heap and never deletes or pure-calls anything; reaching one of these
// is a fault.
#include <stddef.h>

#include "panic.h"

// Abstract classes' virtual tables point here.
extern "C" [[noreturn]] void __cxa_pure_virtual() { panic("Pure virtual function called"); }

// Referenced by the deleting destructors of classes with virtual destructors
// (the sized form; the unsized one must come with it).
void operator delete(void *) noexcept { panic("operator delete called without a heap"); }
void operator delete(void *, size_t) noexcept { panic("operator delete called without a heap"); }
