#pragma once
// Marks the classes that libdruv.so exports to the host. The library is built with hidden
// visibility; its version script then keeps only these classes global.

#define DRUV_EXPORT __attribute__((visibility("default")))
