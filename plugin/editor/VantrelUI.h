#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/**
    The window's palette, 32-bit ARGB with alpha in the top byte. A translucent variant keeps a
    colour's red, green and blue and replaces its alpha byte (translucent() below).
*/
namespace VantrelUI
{
inline const juce::Colour kPurple { 0xff9e5cf5 }; // accent: outlines, focus, caret, title word
inline const juce::Colour kBack { 0xff0b0b0d };   // window background
inline const juce::Colour kPanel { 0xff151519 };  // panels and the controls' backgrounds
inline const juce::Colour kText { 0xffeaeaf0 };   // main text
inline const juce::Colour kDim { 0xff8a8a96 };    // secondary text, placeholder, labels
inline const juce::Colour kGreen { 0xff3ad07a };  // audio flows; low meter range
inline const juce::Colour kAmber { 0xfff0b03a };  // waiting or warning; middle meter range
inline const juce::Colour kRed { 0xffe5534b };    // error, muted, top meter range, clip

/** The colour with its alpha byte replaced (red, green and blue kept exactly). */
inline juce::Colour translucent (juce::Colour colour, juce::uint8 alpha) noexcept
{
    return juce::Colour ((colour.getARGB() & 0x00ffffffu) | ((juce::uint32) alpha << 24));
}
} // namespace VantrelUI
