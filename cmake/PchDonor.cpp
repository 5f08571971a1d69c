// Compiled only so that its target makes the precompiled header for the test
// programs of one folder (cmake/StormeyePch.cmake); it holds no code.
