#!/usr/bin/env python3
"""Maps a full-screen window in a check pattern below every other window of the X display, as a
stand-in desktop, and keeps it until killed. A window mapped after the updater's window shows
through the see-through parts of it at once (the X server paints a new window's background)."""
import ctypes
import time

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreatePixmap.restype = ctypes.c_ulong
x11.XCreateGC.restype = ctypes.c_void_p
display = ctypes.c_void_p(x11.XOpenDisplay(None))
screen = x11.XDefaultScreen(display)
root = ctypes.c_ulong(x11.XDefaultRootWindow(display))
width, height = x11.XDisplayWidth(display, screen), x11.XDisplayHeight(display, screen)

# A 32 x 32 check pattern in two greens as the window's background.
tile = ctypes.c_ulong(x11.XCreatePixmap(display, root, 32, 32, x11.XDefaultDepth(display, screen)))
gc = ctypes.c_void_p(x11.XCreateGC(display, tile, 0, None))
x11.XSetForeground(display, gc, ctypes.c_ulong(0x7FAE5F))
x11.XFillRectangle(display, tile, gc, 0, 0, 32, 32)
x11.XSetForeground(display, gc, ctypes.c_ulong(0x5B8A3F))
x11.XFillRectangle(display, tile, gc, 0, 0, 16, 16)
x11.XFillRectangle(display, tile, gc, 16, 16, 16, 16)

window = ctypes.c_ulong(x11.XCreateSimpleWindow(display, root, 0, 0, width, height, 0, 0, 0))
x11.XSetWindowBackgroundPixmap(display, window, tile)
# Override-redirect: placed and stacked as asked, with or without a window manager.
class Attributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("cursor", ctypes.c_ulong)]
attributes = Attributes(override_redirect=1)
x11.XChangeWindowAttributes(display, window, ctypes.c_ulong(1 << 9), ctypes.byref(attributes))
x11.XMapWindow(display, window)
x11.XLowerWindow(display, window)
x11.XFlush(display)
while True:
    time.sleep(1)
