#pragma once
// Inside the calendar feature: the task-line patterns and what one note's text gives.
#include <string>
#include <string_view>
#include <vector>

#include "regex.hpp"
#include "reminders.hpp"

namespace lf::atlas::calendar {

const Regex& task_re();
const Regex& due_re();
const Regex& remind_re();
const Regex& repeat_re();
const Regex& link_alias_re();

// What one note gives, independent of the rest of the vault: its dated items (a task's `i`
// still to be found from `link`) and its open tasks.
struct NoteItem {
    Item item;
    std::string link;  // first wiki-link target of a task line, "" without one
    std::string key;   // merge_key(item), worked out once when the note is read
};

// merge_items with the keys already known (keys[k] is merge_key(items[k])).
std::vector<Item> merge_items(const std::vector<Item>& items, const std::vector<std::string>& keys);
struct NoteFacts {
    std::vector<NoteItem> items;
    std::vector<std::string> open_tasks;
};

// `name` is the note's name, `diary` whether its group is the diary.
NoteFacts read_note(std::string_view text, const std::string& name, bool diary, std::size_t max_tasks);

}  // namespace lf::atlas::calendar
