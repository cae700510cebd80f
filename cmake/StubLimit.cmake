# KIVO_STUB_LIMIT: the budget for the bare stub, in bytes. A setup is the
# stub, its settings block right behind it and the archive, so the stub may
# grow without moving anything; the budget keeps a one-file setup small
# (48 KiB, half of the empty installers of the common installer makers).
# The build's size guard and the tests read it from here.
set(KIVO_STUB_LIMIT 49152)
