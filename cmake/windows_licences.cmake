# cmake -DSOURCE=LICENZE.txt -DOUTPUT=FILE -DLIB_TEXTS=DIR -P windows_licences.cmake
# The Windows program's LICENZE.txt: the list the Linux program ships, then
# the full licence texts of the libraries, runtime and fonts inside the .exe
# and its folder.
file(READ ${SOURCE} text)
string(APPEND text "

Pelorin per Windows
===================

Pelorin.exe contiene, compilate dentro il programma, le librerie elencate
sopra (costruite dai pacchetti sorgente di Debian; zlib da
libz-mingw-w64-dev, Cairo senza Fontconfig) e le librerie di supporto di
mingw-w64 (runtime di GCC, libstdc++, winpthreads). Su Windows i file di
/usr/share/doc nominati sopra non ci sono: i testi completi seguono.
")
file(GLOB texts ${LIB_TEXTS}/*.txt)
list(SORT texts)
foreach(extra /usr/share/doc/mingw-w64-common/copyright
              /usr/share/doc/gcc-mingw-w64-base/copyright
              /usr/share/doc/libz-mingw-w64-dev/copyright
              /usr/share/doc/libstb-dev/copyright
              /usr/share/doc/fonts-dejavu-core/copyright)
  if(EXISTS ${extra})
    list(APPEND texts ${extra})
  endif()
endforeach()
foreach(f ${texts})
  get_filename_component(dir ${f} DIRECTORY)
  get_filename_component(name ${f} NAME_WLE)
  if(name STREQUAL "copyright")
    get_filename_component(name ${dir} NAME)
  endif()
  file(READ ${f} body)
  string(APPEND text "\n\n--- ${name} ---\n\n${body}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
