#include "EIMObject/CEIMList.h"

#include <algorithm>

CEIMList::CEIMList() : hash_(std::make_shared<Hash>()), array_(std::make_shared<Array>()) {}

CEIMList::~CEIMList() = default;

void CEIMList::setOwedOrder(std::unique_ptr<OwedOrder> owed)
{
    settleOwedOrder();
    owed_ = std::move(owed);
}

void CEIMList::settleSlowly() const
{
    for (;;) {
        int state = kOwing;
        if (owing_.compare_exchange_strong(state, kSettling, std::memory_order_acquire)) {
            if (owed_ && array_) owed_->settle(*array_);
            noteChange();
            owing_.store(kSettled, std::memory_order_release);
            owing_.notify_all();
            return;
        }
        if (state == kSettled) return;
        owing_.wait(kSettling, std::memory_order_acquire);  // another reader is settling
    }
}

std::shared_ptr<ns::Object> CEIMList::copy() const
{
    settleOwedOrder();
    const ns::CopyCycleGuard guard(this);
    if (!guard.entered()) return nullptr;
    auto dst = std::make_shared<CEIMList>();
    if (hash_) *dst->hash_ = *hash_;
    if (array_) {
        dst->array_->reserve(array_->size());
        for (const auto& element : *array_) {
            Element copied = element ? element->copy() : nullptr;
            dst->array_->push_back(copied ? copied : element);
        }
    }
    if (guard.cycleFound()) return nullptr;
    return dst;
}

std::int32_t CEIMList::appendaKey(Element element, const std::string& key)
{
    settleOwedOrder();
    if (!hash_ || !array_ || !element) return kNotStored;
    auto [it, inserted] = hash_->try_emplace(key, element);
    if (!inserted) return kKeyPresent;
    array_->push_back(std::move(element));
    orderMark_ = nullptr;
    noteChange();
    return kAdded;
}

std::int32_t CEIMList::insertanObjectaKey(std::int32_t index, Element element, const std::string& key)
{
    settleOwedOrder();
    if (!hash_ || !array_ || !element) return kNotStored;
    if (index < 0 || static_cast<std::size_t>(index) > array_->size()) return kNotStored;
    auto [it, inserted] = hash_->try_emplace(key, element);
    if (!inserted) return kKeyPresent;
    array_->insert(array_->begin() + index, std::move(element));
    orderMark_ = nullptr;
    noteChange();
    return kAdded;
}

CEIMList::Element CEIMList::changeObjIndexdestIndex(std::int32_t source, std::int32_t destination)
{
    settleOwedOrder();
    if (!array_) return nullptr;
    const auto size = static_cast<std::int32_t>(array_->size());
    if (source < 0 || source >= size || destination < 0 || destination >= size) return nullptr;
    Element moved = (*array_)[source];
    array_->erase(array_->begin() + source);
    array_->insert(array_->begin() + destination, moved);
    orderMark_ = nullptr;
    noteChange();
    return (*array_)[destination];
}

void CEIMList::removeObjectByKey(const std::string& key)
{
    settleOwedOrder();
    if (!hash_ || !array_) return;
    auto it = hash_->find(key);
    if (it == hash_->end()) return;
    const Element element = it->second;
    hash_->erase(it);
    std::erase(*array_, element);
    noteChange();
}

void CEIMList::removeAllObjects()
{
    settleOwedOrder();
    if (!hash_ || !array_) return;
    hash_->clear();
    array_->clear();
    noteChange();
}

std::int32_t CEIMList::count() const
{
    if (!hash_ || !array_) return 0;
    return static_cast<std::int32_t>(std::min(hash_->size(), array_->size()));
}

CEIMList::Element CEIMList::search(const std::string& key) const
{
    if (!hash_) return nullptr;
    auto it = hash_->find(key);
    return it == hash_->end() ? nullptr : it->second;
}

CEIMList::Element CEIMList::getObjectByIndex(std::int32_t index) const
{
    settleOwedOrder();
    if (!array_ || index < 0 || static_cast<std::size_t>(index) >= array_->size()) return nullptr;
    return (*array_)[index];
}
