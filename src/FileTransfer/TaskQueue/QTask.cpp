#include "FileTransfer/TaskQueue/QTask.h"

#include <vector>

#include "EIMObject/CEIMList.h"

QTaskPackage::QTaskPackage() : QTask(kQTaskPackage), taskList_(std::make_shared<CEIMList>()) {}

void QTaskPackage::pause()
{
    // A copy: a task's pause may end it, which takes it out of this list.
    const std::vector<CEIMList::Element> tasks = *taskList_->ElementList_Array();
    for (const auto& element : tasks) {
        auto task = std::dynamic_pointer_cast<QTask>(element);
        if (task && task->status() != kQTaskSuspended) task->pause();
    }
    QTask::pause();
}
