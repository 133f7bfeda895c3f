#pragma once
// The ITK headers the scan reader and the tests' scan writers use, included in one place.
// Debian's ITK 5.2 headers know only GCC and stop any other compiler at their compiler
// detection. Clang (the sanitizer build's compiler) accepts everything they select for a
// current GCC, so under clang the detection alone runs as if GCC 12.2 compiled it; the
// compiler's own macros are restored before anything else is read.
#include <cstddef>

#if defined(__clang__)
#pragma push_macro("__clang__")
#pragma push_macro("__GNUC__")
#pragma push_macro("__GNUC_MINOR__")
#undef __clang__
#undef __GNUC__
#undef __GNUC_MINOR__
#define __GNUC__ 12
#define __GNUC_MINOR__ 2
#include <itk_compiler_detection.h>
#pragma pop_macro("__GNUC_MINOR__")
#pragma pop_macro("__GNUC__")
#pragma pop_macro("__clang__")
#endif

#include <itkGDCMImageIO.h>
#include <itkGDCMSeriesFileNames.h>
#include <itkMetaDataObject.h>
#include <itkMetaImageIO.h>
#include <itkNiftiImageIO.h>
#include <itkNrrdImageIO.h>
