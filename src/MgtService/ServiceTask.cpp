/*
 * Gathers the user, action, body, headers, object, certificate data and response block of one
 * request into a shared task. The factory passes them straight to the constructor, which stores
 * them without checking any or starting work.
 */
#include "MgtService/ServiceTask.h"

#include "KMOObject/KMOBase.h"
#include "MgtService/MGTUser.h"

ServiceTask::ServiceTask(std::shared_ptr<MGTUser> user, std::optional<std::string> action,
                         std::optional<std::string> body, HttpRequest::Headers head, std::shared_ptr<KMOBase> object,
                         std::optional<std::string> cerData, HttpResponseBlock block)
    : action_(std::move(action)),
      body_(std::move(body)),
      head_(std::move(head)),
      rt_(std::move(object)),
      block_(std::move(block)),
      user_(std::move(user)),
      cerData_(std::move(cerData))
{
}

std::shared_ptr<ServiceTask> ServiceTask::objectWithUseractionbodyheadobjectcerDatausingBlock(
    std::shared_ptr<MGTUser> user, std::optional<std::string> action, std::optional<std::string> body,
    HttpRequest::Headers head, std::shared_ptr<KMOBase> object, std::optional<std::string> cerData,
    HttpResponseBlock block)
{
    // Moving hands over the by-value parameters without copying strings again; the user and object
    // stay shared with any other holders.
    return std::make_shared<ServiceTask>(std::move(user), std::move(action), std::move(body), std::move(head),
                                         std::move(object), std::move(cerData), std::move(block));
}
