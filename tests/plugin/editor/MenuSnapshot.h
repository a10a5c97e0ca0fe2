/*
 * Reads a juce::PopupMenu back into a tree of MenuEntry values, so tests can compare menus without
 * showing them. snapshot walks the menu and its submenus depth first, and tickedIds flattens the
 * ticked item ids out of that tree.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// A juce::PopupMenu read back as plain data, for comparing menus without showing them.
struct MenuEntry
{
    enum Kind
    {
        item,
        header,
        separator,
        submenu
    };

    Kind kind = item;
    int id = 0;
    juce::String text;
    bool enabled = false;
    bool ticked = false;
    std::vector<MenuEntry> children;
};

inline std::vector<MenuEntry> snapshot (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuEntry entry;
        // The checks run in this order, so an entry flagged as both header and separator counts as
        // a header. Only an entry that is neither can become a submenu.
        entry.kind = item.isSectionHeader ? MenuEntry::header
                   : item.isSeparator     ? MenuEntry::separator
                   : item.subMenu != nullptr ? MenuEntry::submenu
                                             : MenuEntry::item;
        entry.id = item.itemID;
        entry.text = item.text;
        entry.enabled = item.isEnabled;
        entry.ticked = item.isTicked;
        if (item.subMenu != nullptr)
            entry.children = snapshot (*item.subMenu);
        entries.push_back (std::move (entry));
    }
    return entries;
}

/** The ids of the ticked items (submenus included). */
inline std::vector<int> tickedIds (const std::vector<MenuEntry>& entries)
{
    std::vector<int> ids;
    for (const auto& e : entries)
    {
        // Only plain items count, so a ticked submenu entry adds nothing itself, but its children
        // are still searched. Ids come out in menu order.
        if (e.kind == MenuEntry::item && e.ticked)
            ids.push_back (e.id);
        for (int id : tickedIds (e.children))
            ids.push_back (id);
    }
    return ids;
}
