// Exists only so that the precompiled-header targets have something to compile.
