// Dialogs and controls: TDialog, TStaticText, TInputLine, TSItem, TCluster,
// TRadioButtons, TCheckBoxes.
#pragma once

#include "platform/tv/views.h"

class TDialog : public TWindow {
  public:
    TDialog(const TRect& bounds, const char* aTitle);
    TPalette& getPalette() const override;
    void handleEvent(TEvent& event) override;
    // TGroup::execute calls this with the command that ended the modal loop and goes back to
    // reading events while it returns false.
    bool valid(ushort command) override;
};

class TStaticText : public TView {
  public:
    TStaticText(const TRect& bounds, const char* aText);
    ~TStaticText() override;
    void draw() override;
    TPalette& getPalette() const override;
    // Copies the text (at most maxLen bytes and a terminator) into s.
    virtual void getText(char* s);

  protected:
    const char* text;
};

class TInputLine : public TView {
  public:
    // aMaxLen counts the terminator: the line holds aMaxLen - 1 characters.
    TInputLine(const TRect& bounds, int aMaxLen);
    ~TInputLine() override;
    // TGroup::getData and setData step through the record by this size, so it must equal the bytes
    // that this view's getData writes and setData reads.
    ushort dataSize() override;
    void draw() override;
    void getData(void* rec) override;
    TPalette& getPalette() const override;
    void handleEvent(TEvent& event) override;
    void selectAll(bool enable);
    void setData(void* rec) override;
    void setState(ushort aState, bool enable) override;
    // TGroup::valid stops at the first subview that returns false. For cmReleasedFocus it asks
    // only the current view, and only if that has ofValidate set.
    bool valid(ushort command) override;

    char* data;
    int maxLen;
    int curPos = 0;
    int firstPos = 0;
    // The selection starts empty, with both ends at position 0.
    int selStart = 0;
    int selEnd = 0;

  private:
    bool canScroll(int delta);
    int mouseDelta(TEvent& event);
    int mousePos(TEvent& event);
    void deleteSelect();
    void adjustSelectBlock(int anchor);
};

// Node of a singly linked list. A TCluster constructor takes the head, so nested constructor calls
// can spell out all the items in order.
class TSItem {
  public:
    TSItem(const char* aValue, TSItem* aNext);
    ~TSItem();
    const char* value;
    TSItem* next;
};

class TCluster : public TView {
  public:
    TCluster(const TRect& bounds, TSItem* aStrings);
    ~TCluster() override;
    ushort dataSize() override;
    void drawBox(const char* icon, char marker);
    void drawMultiBox(const char* icon, const char* marker);
    void getData(void* rec) override;
    ushort getHelpCtx() override;
    TPalette& getPalette() const override;
    void handleEvent(TEvent& event) override;
    virtual bool mark(int item);
    virtual uchar multiMark(int item);
    virtual void press(int item);
    virtual void movedTo(int item);
    void setData(void* rec) override;
    void setState(ushort aState, bool enable) override;
    virtual void setButtonState(unsigned long aMask, bool enable);
    bool buttonState(int item);

    unsigned long value = 0;
    // Starts with the low 32 bits set; where unsigned long has 64 bits, the upper half starts
    // clear.
    unsigned long enableMask = 0xFFFFFFFFul;
    int sel = 0;
    // The vector releases only its array of pointers, not the characters they point to.
    std::vector<char*> strings;

  protected:
    int column(int item);
    int findSel(TPoint p);
    int row(int item);

  private:
    void moveSel(int i, int s);
};

// Unlike TCheckBoxes, this overrides movedTo and setData, so moving the selection and loading a
// record need not follow the shared TCluster code.
class TRadioButtons : public TCluster {
  public:
    TRadioButtons(const TRect& bounds, TSItem* aStrings) : TCluster(bounds, aStrings) {}
    void draw() override;
    bool mark(int item) override;
    void movedTo(int item) override;
    void press(int item) override;
    void setData(void* rec) override;
};

class TCheckBoxes : public TCluster {
  public:
    TCheckBoxes(const TRect& bounds, TSItem* aStrings) : TCluster(bounds, aStrings) {}
    void draw() override;
    bool mark(int item) override;
    void press(int item) override;
};
