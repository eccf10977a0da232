#pragma once

// Names of the notifications the recorder and the player post (default centre, no object).
inline constexpr const char* kInputAudioQueueStarted = "recordbackQueueStarted";
inline constexpr const char* kInputAudioQueueStopped = "recordbackQueueStopped";
inline constexpr const char* kOutputAudioQueueStarted = "playbackQueueStarted";
inline constexpr const char* kOutputAudioQueueStopped = "playbackQueueStopped";
