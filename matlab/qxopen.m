function rec = qxopen(file)
% QXOPEN  Opens a recording (a multi-stream file, or a zip file such as .qaz
% or .qbz) for reading.
%
%   rec = qxopen('run.dat')
%
% rec is a handle (QXRecording): rec.info gives the file's facts, and
% qxchannels, qxread, qxevents, qxheader and qxreduced read from it. The
% file closes with close(rec) or when the last copy of rec is cleared.
% Failures are errors with identifiers such as qx:FileNotFound and
% qx:FileCorrupt and the library's message.
  rec = QXRecording(file);
end
