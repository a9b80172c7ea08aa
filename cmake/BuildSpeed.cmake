# What keeps a cold build short.

# lld links in a fraction of the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld GL_HAVE_LLD)
if(GL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

