# SPDX-License-Identifier: Apache-2.0
# Headers most files of a target include, parsed once per target instead of
# once per file: a build's biggest cost is Qt's and GoogleTest's headers.
# Qt's only where the target is Qt code: its keyword macros (emit) would
# break the decoder's files, which never include Qt. Off with
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON (scripts/lint.sh: clang-tidy cannot
# read GCC's precompiled headers).
set(TALU_PCH_STD <algorithm> <atomic> <chrono> <functional> <memory> <mutex> <optional> <string> <vector>)
set(TALU_PCH_QT <QApplication> <QImage> <QPainter> <QString> <QTimer> <QWidget>)
set(TALU_PCH_TEST <gtest/gtest.h> <filesystem> <fstream> <map> <sstream> <thread>)

# talu_precompile(target [QT] [TEST])
function(talu_precompile target)
  cmake_parse_arguments(PCH "QT;TEST" "" "" ${ARGN})
  set(headers ${TALU_PCH_STD})
  if(PCH_QT)
    list(APPEND headers ${TALU_PCH_QT})
  endif()
  if(PCH_TEST)
    list(APPEND headers ${TALU_PCH_TEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  # With the headers precompiled, GCC 12 reports its known false positives
  # on the memcpy inlined from std::string's operator+ (bounds, overflow,
  # overread, restrict), which it keeps quiet about in a system header.
  if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    target_compile_options(${target} PRIVATE
      $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict>)
  endif()
endfunction()
