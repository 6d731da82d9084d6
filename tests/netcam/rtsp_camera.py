#!/usr/bin/python3
"""An RTSP camera for the tests: GStreamer's RTSP server on 127.0.0.1, one
stream at /cam from videotestsrc, H.264 (x264enc) or Motion JPEG (jpegenc,
rtpjpegpay), with a login when asked (basic, or digest).

    rtsp_camera.py PORT h264|mjpeg WIDTHxHEIGHT FPS [USER PASSWORD [digest]]

Prints "ready" on standard output once it listens; runs until killed.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def main():
    port, codec, size, fps = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    width, height = (int(n) for n in size.split("x"))
    Gst.init(None)
    source = (f"videotestsrc is-live=true pattern=ball ! video/x-raw,width={width},height={height},"
              f"framerate={fps}/1 ! videoconvert ! video/x-raw,format=I420 ! ")
    if codec == "h264":
        pipeline = (source + f"x264enc tune=zerolatency speed-preset=ultrafast key-int-max={fps} "
                    "! video/x-h264,profile=baseline ! rtph264pay name=pay0 pt=96 config-interval=1")
    else:
        pipeline = source + "jpegenc quality=80 ! rtpjpegpay name=pay0 pt=26"
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(port)
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch("( " + pipeline + " )")
    factory.set_shared(True)
    if len(sys.argv) > 6:
        auth = GstRtspServer.RTSPAuth()
        if len(sys.argv) > 7 and sys.argv[7] == "digest":
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "viewer")
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(sys.argv[5], sys.argv[6]), token)
        auth.add_digest(sys.argv[5], sys.argv[6], token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_role("viewer")
        permissions.add_permission_for_role("viewer", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_ACCESS, True)
        permissions.add_permission_for_role("viewer", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, True)
        factory.set_permissions(permissions)
    server.get_mount_points().add_factory("/cam", factory)
    if server.attach(None) == 0:
        sys.exit("rtsp_camera: cannot listen on port " + port)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
