#!/usr/bin/python3
"""An HTTP camera for the tests, on 127.0.0.1:

    http_camera.py PORT snapshot|multipart|silent [--login USER:PASSWORD]
                   [--sizes 320x240,160x120] [--frames-per-size N] [--fps F]
                   [--frame FILE]

snapshot answers each GET with one JPEG (basic login when asked, 401 otherwise);
multipart sends a multipart/x-mixed-replace Motion JPEG stream at F frames a
second, N frames of each size in turn (the last size then on); silent accepts
connections and reads the request but never answers. The frames are made at
start by ffmpeg (testsrc), or are the one file given by --frame, sent as it
is however damaged. Prints "ready" once it listens; runs until killed.
"""
import argparse
import base64
import glob
import http.server
import os
import socketserver
import subprocess
import tempfile
import threading
import time


def make_frames(sizes, count):
    folder = tempfile.mkdtemp(prefix="http_camera.")
    frames = []
    for size in sizes:
        pattern = os.path.join(folder, size + "_%03d.jpg")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", f"testsrc=size={size}:rate=15",
                        "-frames:v", str(count), "-q:v", "5", pattern], check=True)
        frames.append([open(p, "rb").read() for p in sorted(glob.glob(os.path.join(folder, size + "_*.jpg")))])
    return frames


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("mode", choices=["snapshot", "multipart", "silent"])
    parser.add_argument("--login")
    parser.add_argument("--sizes", default="320x240")
    parser.add_argument("--frames-per-size", type=int, default=30)
    parser.add_argument("--fps", type=float, default=15)
    parser.add_argument("--frame")
    args = parser.parse_args()
    sizes = args.sizes.split(",")
    if args.frame:
        sizes = ["given"]
        frames = [[open(args.frame, "rb").read()]]
    else:
        frames = make_frames(sizes, args.frames_per_size) if args.mode != "silent" else []
    expected = "Basic " + base64.b64encode(args.login.encode()).decode() if args.login else None
    served = [0]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def do_GET(self):
            if args.mode == "silent":
                time.sleep(3600)
                return
            if expected and self.headers.get("Authorization") != expected:
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="camera"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if args.mode == "snapshot":
                index = served[0]
                served[0] += 1
                size = min(index // args.frames_per_size, len(sizes) - 1)
                body = frames[size][index % len(frames[size])]
                self.send_response(200)
                self.send_header("Content-Type", "image/jpeg")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            self.send_response(200)
            self.send_header("Content-Type", "multipart/x-mixed-replace;boundary=frame")
            self.send_header("Connection", "close")
            self.end_headers()
            index = 0
            try:
                while True:
                    size = min(index // args.frames_per_size, len(sizes) - 1)
                    body = frames[size][index % len(frames[size])]
                    self.wfile.write(b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % len(body))
                    self.wfile.write(body + b"\r\n")
                    self.wfile.flush()
                    index += 1
                    time.sleep(1 / args.fps)
            except (BrokenPipeError, ConnectionResetError):
                pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", args.port), Handler)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
