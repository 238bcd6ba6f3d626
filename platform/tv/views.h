// Views and groups: TView, TGroup, TFrame, TScrollBar, TScroller, TWindow.
#pragma once

#include "platform/tv/tobjects.h"

class TGroup;

// Positions are relative to the owner and siblings are chained through next, so a view is only
// fully usable once it sits in a TGroup. owner starts null, so code that needs the parent has to
// test it first.
class TView : public TObject {
  public:
    TView(const TRect& bounds);
    ~TView() override;

    // Geometry
    virtual void sizeLimits(TPoint& min, TPoint& max);
    TRect getBounds() const;
    TRect getExtent() const;
    TRect getClipRect() const;
    bool mouseInView(TPoint mouse);
    bool containsMouse(TEvent& event);
    void locate(TRect& bounds);
    // mode combines the kind of drag with the limit bits: TFrame passes the window's dragMode
    // OR-ed with dmDragMove or dmDragGrow. limits is in the owner's coordinates, which is why
    // callers take it from owner->getExtent().
    virtual void dragView(TEvent& event, uchar mode, TRect& limits, TPoint minSize, TPoint maxSize);
    virtual void calcBounds(TRect& bounds, TPoint delta);
    virtual void changeBounds(const TRect& bounds);
    void growTo(int x, int y);
    void moveTo(int x, int y);
    void setBounds(const TRect& bounds);
    TPoint makeGlobal(TPoint source);
    TPoint makeLocal(TPoint source);

    // Help, validation, data
    virtual ushort getHelpCtx();
    // Answers whether command may go ahead. TWindow::close asks with cmClose and leaves the window
    // alone on false, so an override can veto closing.
    virtual bool valid(ushort command);
    virtual ushort dataSize();
    virtual void getData(void* rec);
    virtual void setData(void* rec);

    // Drawing
    void hide();
    void show();
    virtual void draw();
    void drawView();
    bool exposed();
    bool focus();
    void hideCursor();
    void drawHide(TView* lastView);
    void drawShow(TView* lastView);
    void drawUnderRect(TRect& r, TView* lastView);
    void drawUnderView(bool doShadow, TView* lastView);
    void blockCursor();
    void normalCursor();
    virtual void resetCursor();
    void setCursor(int x, int y);
    void showCursor();
    void drawCursor();

    // Events
    void clearEvent(TEvent& event);
    bool eventAvail();
    virtual void getEvent(TEvent& event);
    virtual void handleEvent(TEvent& event);
    virtual void putEvent(TEvent& event);
    // Turns event into the message (what, command, infoPtr), posts it and
    // clears the event: the next getEvent delivers the message.
    void postMessage(TEvent& event, ushort what, ushort command, void* infoPtr);
    // Serves as a loop condition that updates event, so after the loop event holds the last mouse
    // position. The close icon in TFrame::handleEvent depends on that.
    bool mouseEvent(TEvent& event, ushort mask);
    void keyEvent(TEvent& event);

    // Commands
    static bool commandEnabled(ushort command);
    static void disableCommands(TCommandSet& commands);
    static void enableCommands(TCommandSet& commands);
    static void disableCommand(ushort command);
    static void enableCommand(ushort command);
    static void getCommands(TCommandSet& commands);
    static void setCommands(TCommandSet& commands);
    static void setCmdState(TCommandSet& commands, bool enable);

    virtual void endModal(ushort command);
    virtual ushort execute();

    // Maps two palette indices packed in one ushort, one per byte, to attributes packed the same
    // way. TFrame asks for 0x0503, then uses the low byte of the result for lines and the whole
    // value for text with highlighted parts.
    ushort getColor(ushort color);
    virtual TPalette& getPalette() const;
    virtual uchar mapColor(uchar index);

    bool getState(ushort aState) const;
    void select();
    // aState is a mask, so one call can switch several bits. The overrides in TFrame and TWindow
    // call the base first and react afterwards, so that a redraw sees the new state.
    virtual void setState(ushort aState, bool enable);

    void makeFirst();
    void putInFrontOf(TView* target);
    TView* TopView();

    // Writing: coordinates are view-local; colours of writeChar/writeStr are
    // palette indices, buffers hold mapped attributes.
    void writeBuf(int x, int y, int w, int h, const void* b);
    void writeBuf(int x, int y, int w, int h, const TDrawBuffer& b);
    void writeChar(int x, int y, char c, uchar color, int count);
    void writeLine(int x, int y, int w, int h, const TDrawBuffer& b);
    void writeLine(int x, int y, int w, int h, const void* b);
    void writeStr(int x, int y, const char* str, uchar color);

    TView* nextView();
    TView* prevView();
    TView* prev();

    // Links the siblings in a ring: the owner's last->next is the first view. A walk must stop at
    // last, because next does not turn null there.
    TView* next = nullptr;
    TPoint size;
    ushort options = 0;
    ushort eventMask = evMouseDown | evKeyDown | evCommand;
    ushort state = sfVisible;
    TPoint origin;
    TPoint cursor;
    uchar growMode = 0;
    uchar dragMode = dmLimitLoY;
    ushort helpCtx = hcNoContext;
    TGroup* owner = nullptr;

    static bool commandSetChanged;
    // How many mouseEvent loops are tracking a drag now.
    static int mouseTracking;
    // Static, so one set of enabled commands serves the whole program: a window that disables
    // cmZoom disables it for the other views too.
    static TCommandSet curCommandSet;
    static bool showMarkers;
    static uchar errorAttr;
    static TPoint shadowSize;
    static uchar shadowAttr;

    void shutDown() override;

  private:
    void moveGrow(TPoint p, TPoint s, TRect& limits, TPoint minSize, TPoint maxSize, uchar mode);
    void change(uchar mode, TPoint delta, TPoint& p, TPoint& s, bool grow);
    void writeCells(int x, int y, int w, const TScreenCell* cells);

  public:
    // Whether local cell (x, y) reaches the screen: inside every owner's clip,
    // not covered by a view in front.  Gives the screen cell and whether a
    // shadow in front falls on it.
    bool cellVisible(int x, int y, int& gx, int& gy, bool& shadow, bool ignoreLock) const;

    // A run of screen cells [a, b) of one row, shadowed or not.
    struct Span {
        int a, b;
        bool shadow;
    };
    // The parts of local row y, columns [x0, x1), that reach the screen, in
    // screen columns; gy is the screen row, dx the offset from local to
    // screen columns.  False when nothing does.
    bool visibleSpans(int y, int x0, int x1, std::vector<Span>& spans, int& gy, int& dx,
                      bool ignoreLock) const;
};

// A message sent straight to the receiver's handleEvent; returns the view
// that cleared it (infoPtr), or null.
void* message(TView* receiver, ushort what, ushort command, void* infoPtr);

class TGroup : public TView {
  public:
    TGroup(const TRect& bounds);
    ~TGroup() override;
    void shutDown() override;

    ushort execView(TView* p);
    ushort execute() override;

    void awaken() {}
    void insertView(TView* p, TView* target);
    void remove(TView* p);
    void removeView(TView* p);
    void resetCurrent();
    void setCurrent(TView* p, selectMode mode);
    void selectNext(bool forwards);
    TView* firstThat(bool (*func)(TView*, void*), void* args);
    bool focusNext(bool forwards);
    void forEach(void (*func)(TView*, void*), void* args);
    void insert(TView* p);
    void insertBefore(TView* p, TView* target);
    TView* at(short index);
    TView* firstMatch(ushort aState, ushort aOptions);
    short indexOf(TView* p);
    TView* first();

    void changeBounds(const TRect& bounds) override;
    ushort dataSize() override;
    void getData(void* rec) override;
    void setData(void* rec) override;
    void draw() override;
    void redraw();
    void drawSubViews(TView* p, TView* bottom);
    void endModal(ushort command) override;
    virtual void eventError(TEvent& event);
    ushort getHelpCtx() override;
    void handleEvent(TEvent& event) override;
    void setState(ushort aState, bool enable) override;
    bool valid(ushort command) override;
    void resetCursor() override;
    void lock();
    void unlock();

    TView* current = nullptr;
    // Entry to the ring of subviews, null while the group is empty. The first view is last->next,
    // so this one pointer reaches both ends.
    TView* last = nullptr;
    TRect clip;
    phaseType phase = phFocused;
    uchar lockFlag = 0;
    ushort endState = 0;

  private:
    TView* findNext(bool forwards);
    void dispatch(TView* p, TEvent& event);
};

// Holds no title, flags or number of its own but reads them from the owning TWindow at each draw.
// Under another kind of owner it draws a plain border and starts no drag or command.
class TFrame : public TView {
  public:
    TFrame(const TRect& bounds);
    void draw() override;
    TPalette& getPalette() const override;
    void handleEvent(TEvent& event) override;
    void setState(ushort aState, bool enable) override;

  private:
    // n is not a row number but the index of the first of three masks: 0, 3 or 6 for single lines,
    // 9, 12 or 15 for double.
    void frameLine(TDrawBuffer& b, short y, short n, uchar color);
    void dragWindow(TEvent& event, uchar mode);
};

class TScrollBar : public TView {
  public:
    TScrollBar(const TRect& bounds);
    void draw() override;
    TPalette& getPalette() const override;
    void handleEvent(TEvent& event) override;
    virtual void scrollDraw();
    virtual int scrollStep(int part);
    void setParams(int aValue, int aMin, int aMax, int aPgStep, int aArStep);
    void setRange(int aMin, int aMax);
    void setStep(int aPgStep, int aArStep);
    void setValue(int aValue);
    void drawPos(int pos);
    int getPos();
    int getSize();

    int value = 0;
    char chars[5];
    int minVal = 0;
    int maxVal = 0;
    int pgStep = 1;
    int arStep = 1;

  private:
    int getPartCode(TPoint mouse, TRect extent, int p, int s);
};

class TScroller : public TView {
  public:
    TScroller(const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar);
    void changeBounds(const TRect& bounds) override;
    TPalette& getPalette() const override;
    void handleEvent(TEvent& event) override;
    virtual void scrollDraw();
    void scrollTo(int x, int y);
    void setLimit(int x, int y);
    void setState(ushort aState, bool enable) override;
    void checkDraw();
    void shutDown() override;

    TPoint delta;

  protected:
    uchar drawLock = 0;
    bool drawFlag = false;

  public:
    // Neither pointer has an initialiser here, so the constructor must set both.
    TScrollBar* hScrollBar;
    TScrollBar* vScrollBar;
    TPoint limit;

  private:
    void showSBar(TScrollBar* sBar);
};

// As a virtual base this is constructed by the most derived class, and before TGroup. A class
// derived from TWindow can therefore name TWindowInit with its own function in its initialiser
// list, and createFrame is already set when TWindow's constructor calls it.
class TWindowInit {
  public:
    // A null cFrame gives a window without a frame.
    TWindowInit(TFrame* (*cFrame)(TRect));
    TWindowInit();

  protected:
    TFrame* (*createFrame)(TRect);
};

class TWindow : public TGroup, public virtual TWindowInit {
  public:
    TWindow(const TRect& bounds, const char* aTitle, short aNumber);
    ~TWindow() override;
    virtual void close();
    TPalette& getPalette() const override;
    // maxSize is the room TFrame::draw worked out for the title, offered to overrides that shorten
    // it. TWindow ignores it and leaves the cutting to the frame.
    virtual const char* getTitle(short maxSize);
    void handleEvent(TEvent& event) override;
    static TFrame* initFrame(TRect r);
    void setState(ushort aState, bool enable) override;
    void sizeLimits(TPoint& min, TPoint& max) override;
    TScrollBar* standardScrollBar(ushort aOptions);
    virtual void zoom();
    void shutDown() override;

    uchar flags;
    // Bounds that the next unzoom returns to, refreshed whenever zoom enlarges the window.
    TRect zoomRect;
    short number;
    short palette;
    // Shortcut to one of the subviews. It is null in a frameless window and once close or shutDown
    // has begun, so test it before use.
    TFrame* frame = nullptr;
    const char* title = nullptr;

  private:
    // The string the destructor frees. title may be pointed elsewhere without changing what is
    // freed.
    char* ownTitle = nullptr;
};
