#pragma once
// The editor's answers to its text view's notifications.

struct EditorNotification;

void OnEditorNotification(const EditorNotification& notification);
