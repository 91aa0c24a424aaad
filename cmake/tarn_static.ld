/* The partial link of the static library: every code section of the
 * library in one section, between the two marker sections of the default
 * locator (src/profiler/locator_linux.cpp), so that in the program it is
 * linked into the library's code stays one range that the locator can tell
 * from the host's. Other sections keep their names. */
SECTIONS
{
  .text.tarn : {
    *(.tarn_text_begin)
    *(.text.unlikely .text.*_unlikely .text.unlikely.*)
    *(.text.exit .text.exit.*)
    *(.text.startup .text.startup.*)
    *(.text.hot .text.hot.*)
    *(.text .text.*)
    *(.tarn_text_end)
  }
}
