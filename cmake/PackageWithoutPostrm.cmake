# Run by CPack after it has built the package (CPACK_POST_BUILD_SCRIPTS). CPack gives every
# package with a library under /usr/lib a post-removal script that runs ldconfig, also when the
# library lies in a private folder (lib/halvora-hx1) that ldconfig never reads. Any
# post-removal script keeps a removed package's record in dpkg's database until it is purged,
# so the package is packed again without it.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${tree}/DEBIAN/postrm)
  execute_process(COMMAND dpkg-deb --root-owner-group -b ${tree} ${package}.new
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME ${package}.new ${package})
  file(REMOVE_RECURSE ${tree})
endforeach()
