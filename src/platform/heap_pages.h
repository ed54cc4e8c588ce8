#pragma once

namespace stelvoran {

// Grows the process's main heap once by a large step and asks the kernel to
// back that range with 2 MiB pages where it can. A scan keeps its results as
// many small rows, and every new 4 KiB page of heap costs a page fault, which
// on a virtual machine is dear: for a 30,000-file NTFS listing the faults
// were a fifth of its time. The range is address space only until touched.
// Where the heap cannot grow (a low memory limit) nothing changes. Call it
// first in main, before any thread starts.
void UseLargeHeapPages();

}
