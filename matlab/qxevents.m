function E = qxevents(rec)
% QXEVENTS  The events of a recording: columns Type (the event type number),
% Time (seconds from the start of the measurement) and Text. A table in
% MATLAB, a struct of the columns in Octave (see qxchannels).
%
%   E = qxevents(rec)
  E = qx_columns(qx_call('events', qx_id(rec)));
end
