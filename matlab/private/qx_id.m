function id = qx_id(rec)
% The gateway's id of an open recording; qx:InvalidHandle otherwise.
  if ~isa(rec, 'QXRecording') || ~isscalar(rec)
    error('qx:InvalidHandle', 'not a recording (use qxopen)');
  end
  id = rec.Id;
  if id == 0
    error('qx:InvalidHandle', 'The recording is closed');
  end
end
